list(APPEND KESTRIO_SOURCES
  camera/sync_event.cpp
  camera/device_data.cpp
  camera/parameter_group.cpp
  camera/stream_core.cpp
  camera/streaming_camera.cpp)
