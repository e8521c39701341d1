list(APPEND KESTRIO_SOURCES
  engine/bayer.cpp
  engine/resize.cpp
  engine/sharpness.cpp
  engine/tone.cpp
  engine/white_balance.cpp)
