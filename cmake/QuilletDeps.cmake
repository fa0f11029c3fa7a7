# Imported targets for every library Quillet builds on (Debian 12 packages, see scripts/packages.txt).
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(OpenSSL REQUIRED)
find_package(CURL REQUIRED)
find_package(LibXml2 REQUIRED)
find_package(GTest REQUIRED)

# wxWidgets: CMake 3.25 has no imported target; ask wx-config for each component set.
find_program(WX_CONFIG NAMES wx-config REQUIRED)
function(quillet_wx_target name)
  execute_process(COMMAND ${WX_CONFIG} --cxxflags ${ARGN} OUTPUT_VARIABLE cflags OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${WX_CONFIG} --libs ${ARGN} OUTPUT_VARIABLE libs OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  separate_arguments(cflags UNIX_COMMAND "${cflags}")
  # Engine libraries link wxBase alone, but their flags reach the window code too: the GUI switch
  # must not be turned off for everything above them. Linking only wx_baseu keeps the engine honest.
  list(REMOVE_ITEM cflags "-DwxUSE_GUI=0")
  separate_arguments(libs UNIX_COMMAND "${libs}")
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_compile_options(${name} INTERFACE ${cflags})
  target_link_libraries(${name} INTERFACE ${libs})
endfunction()
quillet_wx_target(qdeps::wxbase base)
quillet_wx_target(qdeps::wxgui core base aui html webview media xml net propgrid)

# WebKitGTK under wxWebView: the window code reaches the native web view for settings wx does not
# offer (scripts off). Use the WebKitGTK API that wx's web-view library was built against: loading
# both 4.0 and 4.1 into one process breaks it.
find_library(WX_WEBVIEW_LIBRARY NAMES wx_gtk3u_webview-3.2 REQUIRED)
file(STRINGS "${WX_WEBVIEW_LIBRARY}" wx_webkit_needed REGEX "libwebkit2gtk-4\\.[01]\\.so" LIMIT_COUNT 1)
if(wx_webkit_needed MATCHES "webkit2gtk-4\\.1")
  set(wx_webkit_module webkit2gtk-4.1)
else()
  set(wx_webkit_module webkit2gtk-4.0)
endif()
pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET GLOBAL ${wx_webkit_module})
add_library(qdeps::webkit ALIAS PkgConfig::WEBKIT)
# wxWebView loads its web extension (page text, selection) from <program folder>/.. when it is not
# in wx's own plug-in folder, where Debian does not put it. The build tree links it in its top
# folder, which is <folder>/.. for the program (bin/) and the test executables (tests/).
execute_process(COMMAND ${WX_CONFIG} --release OUTPUT_VARIABLE wx_release OUTPUT_STRIP_TRAILING_WHITESPACE)
find_file(WX_WEB_EXTENSION NAMES webkit2_extu-${wx_release}.so
  PATHS /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/wx/${wx_release}/web-extensions /usr/lib/wx/${wx_release}/web-extensions
  NO_DEFAULT_PATH)

add_library(qdeps::curl ALIAS CURL::libcurl)
add_library(qdeps::xml2 ALIAS LibXml2::LibXml2)

pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET GLOBAL libsecret-1)
add_library(qdeps::secret ALIAS PkgConfig::SECRET)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET GLOBAL gio-2.0)
add_library(qdeps::gio ALIAS PkgConfig::GIO)
pkg_check_modules(CLUCENE REQUIRED IMPORTED_TARGET GLOBAL libclucene-core)
add_library(qdeps::clucene ALIAS PkgConfig::CLUCENE)
# The full-text reference of the search benchmark (bench/ only).
pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET GLOBAL sqlite3)
add_library(qdeps::sqlite3 ALIAS PkgConfig::SQLITE3)

find_library(FBCLIENT_LIBRARY NAMES fbclient REQUIRED)
find_path(FIREBIRD_INCLUDE_DIR NAMES firebird/Interface.h REQUIRED)
add_library(qdeps::fbclient UNKNOWN IMPORTED GLOBAL)
set_target_properties(qdeps::fbclient PROPERTIES IMPORTED_LOCATION "${FBCLIENT_LIBRARY}"
  INTERFACE_INCLUDE_DIRECTORIES "${FIREBIRD_INCLUDE_DIR}")

find_path(HTTPLIB_INCLUDE_DIR NAMES httplib.h REQUIRED)
find_library(HTTPLIB_LIBRARY NAMES cpp-httplib)
add_library(qdeps::httplib INTERFACE IMPORTED GLOBAL)
target_include_directories(qdeps::httplib INTERFACE "${HTTPLIB_INCLUDE_DIR}")
# The packaged library is built with TLS support; its header must see the same switch.
target_compile_definitions(qdeps::httplib INTERFACE CPPHTTPLIB_OPENSSL_SUPPORT)
if(HTTPLIB_LIBRARY)
  target_link_libraries(qdeps::httplib INTERFACE "${HTTPLIB_LIBRARY}")
endif()
target_link_libraries(qdeps::httplib INTERFACE OpenSSL::SSL OpenSSL::Crypto Threads::Threads)

# Media facts and thumbnails: the ffmpeg libraries.
pkg_check_modules(FFMPEG REQUIRED IMPORTED_TARGET GLOBAL libavformat libavcodec libavutil libswscale)
add_library(qdeps::ffmpeg ALIAS PkgConfig::FFMPEG)
# Transcoding for portable players resamples audio.
pkg_check_modules(SWRESAMPLE REQUIRED IMPORTED_TARGET GLOBAL libswresample)
add_library(qdeps::swresample ALIAS PkgConfig::SWRESAMPLE)

# Portable players through MTP.
pkg_check_modules(MTP REQUIRED IMPORTED_TARGET GLOBAL libmtp)
add_library(qdeps::mtp ALIAS PkgConfig::MTP)

# The start-up script's engine.
pkg_check_modules(LUA REQUIRED IMPORTED_TARGET GLOBAL lua5.4)
add_library(qdeps::lua ALIAS PkgConfig::LUA)

# Media playback: GStreamer's playbin, its video overlay and stream volume.
pkg_check_modules(GSTREAMER REQUIRED IMPORTED_TARGET GLOBAL gstreamer-1.0 gstreamer-video-1.0 gstreamer-audio-1.0)
add_library(qdeps::gstreamer ALIAS PkgConfig::GSTREAMER)

# BitTorrent engine.
find_package(LibtorrentRasterbar 2.0 REQUIRED)
add_library(qdeps::torrent ALIAS LibtorrentRasterbar::torrent-rasterbar)

find_package(benchmark QUIET)
