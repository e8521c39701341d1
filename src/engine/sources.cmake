list(APPEND KESTRIO_SOURCES
  engine/bayer.cpp
  engine/tone.cpp
  engine/white_balance.cpp)
