#pragma once

#include <QString>

class TestShop;

// The kitchen items of one order locked by a transaction of the test's own,
// so that the program's marking of that order waits: the moment between a
// ticket and its marking, held open for as long as a test needs.
class MarkingHold {
public:
    MarkingHold(const TestShop& shop, int order);
    ~MarkingHold();
    MarkingHold(const MarkingHold&) = delete;
    MarkingHold& operator=(const MarkingHold&) = delete;
    bool holding() const { return holding_; }
    // The program's marking of some order reached the server and waits there
    // for a lock: an active statement of another attachment that sets the
    // printed flag. Asked through a connection of its own, so it answers
    // after a restart of the server too (false meanwhile).
    bool markingWaits() const;
    // Rolls the transaction back (harmless after the server died).
    void release();

private:
    const TestShop& shop_;
    QString connection_;
    bool holding_ = false;
};
