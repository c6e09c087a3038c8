# WebSocket URLs and handshake header checks of the WebSocket stand-in.
korvane_fuzz_target(fuzz_websocket_url
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_websocket_url.cpp ${CMAKE_SOURCE_DIR}/platform/ixwebsocket/src/url.cpp
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_websocket_url_seeds.cpp)
target_include_directories(fuzz_websocket_url PRIVATE ${CMAKE_SOURCE_DIR}/platform/ixwebsocket/src)
