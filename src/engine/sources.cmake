list(APPEND KESTRIO_SOURCES
  engine/auto_exposure.cpp
  engine/bayer.cpp
  engine/context.cpp
  engine/dark_field.cpp
  engine/histogram.cpp
  engine/one_push.cpp
  engine/operations.cpp
  engine/output.cpp
  engine/process.cpp
  engine/resize.cpp
  engine/sharpness.cpp
  engine/tone.cpp
  engine/vignetting.cpp
  engine/white_balance.cpp)
