list(APPEND KESTRIO_SOURCES
  api/camera_exports.cpp
  api/clock.cpp
  api/enumeration.cpp
  api/exports.cpp
  api/hotplug.cpp
  api/log.cpp
  api/raw_conversion.cpp
  api/registry.cpp
  api/yuv_tables.cpp)
