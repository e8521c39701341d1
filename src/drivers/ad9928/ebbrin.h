// The cooled CCD models Ebbrin01 (mono) and Ebbrin02 (colour) on the AD9928 framework: the 6 MP
// sensor's readouts in transfers of 64 lines.
#pragma once

#include "drivers/ad9928/deskorn.h"

namespace kestrio::drivers {

namespace ad9928 {
extern const Ad9928Model kEbbrin01Model;
extern const Ad9928Model kEbbrin02Model;
}  // namespace ad9928

class CdtusbEbbrin01 : public ad9928::Ad9928CooledBoard<CEzusbCmosSony<4, 175872, 1>> {
public:
    using Ad9928CooledBoard::Ad9928CooledBoard;
};
class CdtusbEbbrin02 : public ad9928::Ad9928CooledBoard<CEzusbCmosSony<4, 175872, 1>> {
public:
    using Ad9928CooledBoard::Ad9928CooledBoard;
};
KESTRIO_AD9928_COMMUSB(Ebbrin01)
KESTRIO_AD9928_COMMUSB(Ebbrin02)

struct eSizeEbbrin01 {
    static constexpr ResolutionRow kRows[2] = {{2748, 2200, 1, 1}, {2748, 1092, 1, 1}};
};
struct eSizeEbbrin02 {
    static constexpr ResolutionRow kRows[2] = {{2748, 2200, 1, 1}, {2748, 1092, 1, 1}};
};

}  // namespace kestrio::drivers
