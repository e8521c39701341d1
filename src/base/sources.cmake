list(APPEND KESTRIO_SOURCES
  base/clock.cpp
  base/live.cpp
  base/log.cpp
  base/sync_event.cpp
  base/wait_graph.cpp)
