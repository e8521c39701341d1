list(APPEND KESTRIO_SOURCES
  api/camera_exports.cpp
  api/enumeration.cpp
  api/exports.cpp
  api/hotplug.cpp
  api/lifetime.cpp)
