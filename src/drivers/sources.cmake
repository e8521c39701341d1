list(APPEND KESTRIO_SOURCES
  drivers/framework.cpp
  drivers/model_table.cpp
  drivers/cmos16/brannoc01.cpp
  drivers/cmos16/brannoc16.cpp
  drivers/cmos16/hestrim04.cpp
  drivers/cmos16/kelvast01.cpp
  drivers/cmos16/kelvast02.cpp
  drivers/cmos16/kelvast04.cpp
  drivers/cmos16/kelvast05.cpp
  drivers/cmos16/map30xx.cpp
  drivers/cmos16/nolvarn01.cpp
  drivers/cmos16/nolvarn02.cpp
  drivers/cmos16/nolvarn04.cpp
  drivers/cmos16/nolvarn05.cpp
  drivers/cmos16/nolvarn06.cpp
  drivers/cmos16/standard_sensor.cpp
  drivers/cmos8/brannoc02.cpp)
