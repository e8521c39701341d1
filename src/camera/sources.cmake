list(APPEND KESTRIO_SOURCES
  camera/device_data.cpp
  camera/parameter_group.cpp
  camera/settings_holder.cpp
  camera/pull_queues.cpp
  camera/stream_core.cpp
  camera/closing.cpp
  camera/streaming_camera.cpp
  camera/image_properties.cpp
  camera/geometry.cpp
  camera/device_services.cpp
  camera/options.cpp
  camera/parameter_group_slots.cpp)
