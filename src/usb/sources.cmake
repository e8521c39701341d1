list(APPEND KESTRIO_SOURCES
  usb/ezusb_base.cpp
  usb/frame_read.cpp
  usb/identifier.cpp)
