#pragma once

// Drives one launch request; for now only the remembered launch choice that the database keeps.
class LaunchController
{
public:
    // The launch choice a user asked to have remembered; stored as its integer, Ask never.
    enum AutoConfirmation : int {
        Ask = 0,
        Run = 1,
        RunOffline = 2,
    };
};
