// The cooled CCD models Deskorn01 to Deskorn05 on the AD9928 framework: their device classes,
// resolutions and front-end constants, for the camera classes in deskornNN.cpp and for tests
// that drive a device object alone.
#pragma once

#include "camera/camera_tables.h"
#include "drivers/ad9928/ad9928.h"
#include "usb/ezusb.h"

namespace kestrio::drivers {

namespace ad9928 {

// The full readout of the 6 MP sensor (Deskorn01 and Deskorn03 alike) and the one readout of
// the 1.4 MP sensor (Deskorn02 and Deskorn04).
extern const ModeTable k6MpFullTable;
extern const ModeTable k14MpTable;
extern const ReadoutMode k14MpModes[1];
extern const LineTiming k14MpTiming;
// The readouts and line timings of the 6 MP sensor (Deskorn01's binned readout and its 30
// clocks at speed 1 on USB3, Deskorn03's) and of the 2.8 MP sensor; the other AD9928 models
// are built on them. The 6 MP timing's two own-field registers.
extern const LineTiming::Tail k6MpTimingTail[2];
extern const ReadoutMode kDeskorn01Modes[2];
extern const LineTiming kDeskorn01Timing;
extern const ReadoutMode kDeskorn03Modes[2];
extern const LineTiming kDeskorn03Timing;
extern const ReadoutMode kDeskorn05Modes[3];
extern const LineTiming kDeskorn05Timing;
// The mode of a resolution: the 6 MP sensor's binned readout at index 1 and its full readout at
// every other; the 2.8 MP sensor's readout of the same index.
unsigned BinnedAtIndex1(unsigned resolution);
unsigned ModeOfIndex(unsigned resolution);

extern const Ad9928Model kDeskorn01Model;
extern const Ad9928Model kDeskorn02Model;
extern const Ad9928Model kDeskorn03Model;
extern const Ad9928Model kDeskorn04Model;
extern const Ad9928Model kDeskorn05Model;
extern const Ad9928Model kDeskorn06Model;

// What every model's holder starts with: the ranges, limits, fan, cooler and target, 14-bit
// output; one defect table per resolution. An uncooled model's holds its fan off, its cooler
// off and the target at -10.0 degrees C, none of which ever reaches its board.
HolderDefaults CooledDefaults(unsigned width, unsigned height, unsigned resolutions);
HolderDefaults UncooledDefaults(unsigned width, unsigned height, unsigned resolutions);
// The same from a model's resolution table: resolution 0's size, a defect table per resolution.
template <size_t N>
HolderDefaults CooledDefaults(const ResolutionRow (&rows)[N])
{
    return CooledDefaults(static_cast<unsigned>(rows[0].width), static_cast<unsigned>(rows[0].height), N);
}
template <size_t N>
HolderDefaults UncooledDefaults(const ResolutionRow (&rows)[N])
{
    return UncooledDefaults(static_cast<unsigned>(rows[0].width), static_cast<unsigned>(rows[0].height), N);
}
// A mono model's: grey contexts that take the library's output curve at either depth.
void MakeMono(HolderDefaults &defaults);

}  // namespace ad9928

// Four transfers of 64 lines of one-byte samples at the 6 MP width (2748 x 64).
class CdtusbDeskorn01 : public ad9928::Ad9928CooledBoard<CEzusbCmosSony<4, 175872, 1>> {
public:
    using Ad9928CooledBoard::Ad9928CooledBoard;
};
class CdtusbDeskorn03 : public ad9928::Ad9928CooledBoard<CEzusbCmosSony<4, 175872, 1>> {
public:
    using Ad9928CooledBoard::Ad9928CooledBoard;
};
// 64 lines at the 1.4 MP width (1360 x 64).
class CdtusbDeskorn02 : public ad9928::Ad9928CooledBoard<CEzusbCmosSony<4, 87040, 1>> {
public:
    using Ad9928CooledBoard::Ad9928CooledBoard;
};
class CdtusbDeskorn04 : public ad9928::Ad9928CooledBoard<CEzusbCmosSony<4, 87040, 1>> {
public:
    using Ad9928CooledBoard::Ad9928CooledBoard;
};
// A fixed 131,072 bytes.
class CdtusbDeskorn05 : public ad9928::Ad9928CooledBoard<CEzusbCmosSony<4, 131072, 1>> {
public:
    using Ad9928CooledBoard::Ad9928CooledBoard;
};
class CdtusbDeskorn06 : public ad9928::Ad9928CooledBoard<CEzusbCmosSony<4, 131072, 1>> {
public:
    using Ad9928CooledBoard::Ad9928CooledBoard;
};

#define KESTRIO_AD9928_COMMUSB(Name)                                   \
    class CommUsb##Name : public CommUsb<CommUsb##Name, Cdtusb##Name> { \
    public:                                                            \
        using CommUsb::CommUsb;                                        \
        static const ModelTraits &Traits();                            \
    };
KESTRIO_AD9928_COMMUSB(Deskorn01)
KESTRIO_AD9928_COMMUSB(Deskorn02)
KESTRIO_AD9928_COMMUSB(Deskorn03)
KESTRIO_AD9928_COMMUSB(Deskorn04)
KESTRIO_AD9928_COMMUSB(Deskorn05)
KESTRIO_AD9928_COMMUSB(Deskorn06)

// The camera slots of a model with a fan and a cooler (see StreamingCamera::CooledPutFanSpeed).
#define KESTRIO_COOLED_CAMERA_SLOTS                                                                  \
    HRESULT get_FanSpeed(unsigned short *speed) override { return CooledGetFanSpeed(speed); }      \
    HRESULT put_FanSpeed(unsigned short speed) override { return CooledPutFanSpeed(speed); }       \
    int get_FanMaxSpeed() override { return CooledGetFanMaxSpeed(); }                               \
    HRESULT get_CoolerEnable(int *on) override { return CooledGetCoolerEnable(on); }                \
    HRESULT put_CoolerEnable(int on) override { return CooledPutCoolerEnable(on); }                 \
    HRESULT put_CoolerTarget(int target) override { return CooledPutCoolerTarget(target); }        \
    HRESULT ApplyParameterGroup(unsigned index) override { return CooledApplyParameterGroup(index); }

// The camera slot of a model without fan or cooler (their slots keep the camera's E_NOTIMPL).
#define KESTRIO_UNCOOLED_CAMERA_SLOTS \
    HRESULT ApplyParameterGroup(unsigned index) override { return CheckedApplyParameterGroup(index); }

struct eSizeDeskorn01 {
    static constexpr ResolutionRow kRows[2] = {{2748, 2200, 1, 1}, {2748, 1092, 1, 1}};
};
struct eSizeDeskorn03 {
    static constexpr ResolutionRow kRows[2] = {{2748, 2200, 1, 1}, {2748, 1092, 1, 1}};
};
struct eSizeDeskorn02 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};
struct eSizeDeskorn04 {
    static constexpr ResolutionRow kRows[1] = {{1360, 1024, 1, 1}};
};
struct eSizeDeskorn05 {
    static constexpr ResolutionRow kRows[3] = {{1938, 1460, 1, 1}, {1610, 1212, 1, 1}, {1930, 1092, 1, 1}};
};
struct eSizeDeskorn06 {
    static constexpr ResolutionRow kRows[3] = {{1938, 1460, 1, 1}, {1610, 1212, 1, 1}, {1930, 1092, 1, 1}};
};

}  // namespace kestrio::drivers
