# What web servers send: header lines, coupon reply bodies and configuration pair texts.
korvane_fuzz_target(fuzz_web_replies
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_web_replies.cpp
  LIBS korvane_services
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_web_replies_seeds.cpp
  SEED_LIBS korvane_couponwriter korvane_reswriter)
