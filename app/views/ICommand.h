// A command of an open device that the main window runs at every grab or
// snap (execute) and introduces to every viewer panel it makes for the
// device (init). Command id 1 is the frame burst (the image buffer).
#pragma once

class CentralDisplay;

namespace QLV {

class ICommand {
public:
    enum ECommands { FRAMEBURST = 1 };

    virtual ~ICommand() = default;
    virtual bool execute() = 0;
    virtual void init(CentralDisplay* display) = 0;
    virtual void close() = 0;
};

} // namespace QLV
