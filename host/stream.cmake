# The host's socket layer and binary value stream: a library of plain Qt Core that velto2Nm, its tests, the
# fuzz targets and the benchmarks link. It never links kavlo2core.
set(VELTO2NM_STREAM_SOURCES
    closedchannelexception.h
    datatype.h
    deserializer.cpp deserializer.h
    hostendexception.cpp hostendexception.h
    ioclient.cpp ioclient.h
    ioconnection.cpp ioconnection.h
    ioexception.cpp ioexception.h
    serializer.cpp serializer.h
    unixdomainsocketclient.cpp unixdomainsocketclient.h
    unixdomainsocketconnection.cpp unixdomainsocketconnection.h
    unixexception.cpp unixexception.h
    unixutils.cpp unixutils.h unixutils_linux.cpp)
list(TRANSFORM VELTO2NM_STREAM_SOURCES PREPEND "${CMAKE_CURRENT_LIST_DIR}/")
add_library(velto2nmstream STATIC ${VELTO2NM_STREAM_SOURCES})
target_include_directories(velto2nmstream PUBLIC "${CMAKE_CURRENT_LIST_DIR}")
target_link_libraries(velto2nmstream PUBLIC Qt6::Core)
