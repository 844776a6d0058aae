korvel_add_test(nightly_test
  SOURCES version_order_test.cpp version_check_test.cpp pipeline_gate_test.cpp
  LIBS korvel_nightly korvel_test_http_server)
