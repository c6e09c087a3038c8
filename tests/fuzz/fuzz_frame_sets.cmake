# Frame-set images: any bytes as a frame-set file, loaded, every frame uploaded on a headless GL
# context, compacted, composed into a ground tile, shared, released and taken back.
korvane_fuzz_target(fuzz_frame_sets
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_frame_sets.cpp ${CMAKE_SOURCE_DIR}/tests/support/gl_context.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_frame_sets_seeds.cpp
  SEED_LIBS korvane_vidwriter)
