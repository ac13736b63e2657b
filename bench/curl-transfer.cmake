# Loopback download of CurlTransfer, compared with the curl command by compare/curl-transfer.sh.
if(TARGET plat_net)
    add_executable(curl_transfer_fetch ${CMAKE_CURRENT_LIST_DIR}/curl_transfer_fetch.cpp)
    target_link_libraries(curl_transfer_fetch PRIVATE plat_net)
    target_link_options(curl_transfer_fetch PRIVATE -Wl,--as-needed)
endif()
