# Frame-set frames from any bytes: the check at load, then the tile walk and the mesh depth pass of
# every frame the check lets through.
set(frame_stream_sources ${src}/vid/surface_frames.cpp ${src}/vid/surface_spans.cpp)
korvane_fuzz_target(fuzz_frame_stream
  SOURCES fuzz_frame_stream.cpp ${frame_stream_sources}
  SEEDS fuzz_frame_stream_seeds.cpp
  SEED_LIBS korvane_vidwriter)
