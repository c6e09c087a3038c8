# PNG and TGA picture loading.
korvane_fuzz_target(fuzz_images
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_images.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_images_seeds.cpp
  SEED_LIBS korvane_picturewriter)
