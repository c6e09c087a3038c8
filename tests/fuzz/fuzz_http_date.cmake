# "Date" values of web servers' replies, as the trusted time reads them.
korvane_fuzz_target(fuzz_http_date
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_http_date.cpp
  LIBS korvane_services
  SEEDS ${CMAKE_CURRENT_LIST_DIR}/fuzz_http_date_seeds.cpp
  SEED_LIBS korvane_couponwriter)
