list(APPEND KESTRIO_SOURCES
  camera/sync_event.cpp)
