# Hardware images: any bytes as an image file, its 'SURF' textures and 'DATA' pieces loaded on a
# headless GL context, then shared, released and taken back.
korvane_fuzz_target(fuzz_hardware_images
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_hardware_images.cpp ${CMAKE_SOURCE_DIR}/tests/support/gl_context.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_hardware_images_seeds.cpp
  SEED_LIBS korvane_vidwriter korvane_engine)
