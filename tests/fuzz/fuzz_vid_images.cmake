# Software and light sprite images: any bytes as an image file, loaded, recoloured and drawn.
korvane_fuzz_target(fuzz_vid_images
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_vid_images.cpp
  LIBS korvane_engine
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_vid_images_seeds.cpp
  SEED_LIBS korvane_vidwriter korvane_engine)
