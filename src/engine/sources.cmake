list(APPEND KESTRIO_SOURCES
  engine/bayer.cpp
  engine/context.cpp
  engine/operations.cpp
  engine/output.cpp
  engine/process.cpp
  engine/resize.cpp
  engine/sharpness.cpp
  engine/tone.cpp
  engine/white_balance.cpp)
