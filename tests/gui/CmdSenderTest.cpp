/*
 * Checks how a command sender hands a command to the receivers registered for it. The test
 * receivers write each call into one shared log under their own letter, so a single comparison
 * covers who was called, in what order and with which values.
 */
#include "plugin/CmdSender.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace KORVANE_TAVIK_LOWBREL;

namespace
{
struct Receiver : CmdReceiver
{
    Receiver (char name_, std::vector<std::string>& log_) : name (name_), log (log_) {}
    void receiveCmd (uint16_t command, uint16_t first, uint16_t second, float value) override
    {
        log.push_back (std::string (1, name) + " " + std::to_string (command) + " " + std::to_string (first) + " "
                       + std::to_string (second) + " " + std::to_string (static_cast<int> (value)));
    }
    char name;
    std::vector<std::string>& log;
};
using Log = std::vector<std::string>;
} // namespace

TEST (CmdSender, CommandsReachTheReceiversOfTheirLowByteInOrderWithTheWholeWord)
{
    Log log;
    Receiver a ('A', log), b ('B', log), c ('C', log);
    UIToUICmdSender sender;
    sender.addReceiver (5, &b);
    sender.addReceiver (5, &a);
    sender.addReceiver (6, &c);

    // 0x0105 is 256 + 5 = 261: the low byte 5 picks the receivers, and they still get 261. B was
    // registered first, so it is called first.
    sender.send ({ 0x0105, 1, 2, 3.0f });
    sender.send ({ 0x0205, 4, 5, 6.0f });
    sender.send ({ 7, 0, 0, 0.0f }); // no receiver
    EXPECT_EQ (log, (Log { "B 261 1 2 3", "A 261 1 2 3", "B 517 4 5 6", "A 517 4 5 6" }));
}

TEST (CmdSender, RemovalTakesOnlyTheFirstOfTwoRegistrations)
{
    Log log;
    Receiver a ('A', log), b ('B', log);
    UIToUICmdSender sender;
    sender.addReceiver (9, &a);
    sender.addReceiver (9, &b);
    sender.addReceiver (9, &a);
    // The list A, B, A becomes B, A, so the order of the calls shows which entry went.
    sender.removeReceiver (9, &a);
    sender.removeReceiver (8, &b); // not registered under 8: nothing changes

    sender.send ({ 9, 0, 0, 1.0f });
    EXPECT_EQ (log, (Log { "B 9 0 0 1", "A 9 0 0 1" }));

    log.clear();
    sender.removeReceiver (9, &a);
    sender.send ({ 9, 0, 0, 1.0f });
    EXPECT_EQ (log, (Log { "B 9 0 0 1" }));
}
