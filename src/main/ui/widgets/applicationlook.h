#pragma once

// The launcher's look: window icon, Fusion style, the embedded fonts, the style sheet and the palette. A run
// that may well show nothing (a launch decided by a remembered choice, or on the offscreen platform) defers
// it, and whatever is about to make a window applies it first. GUI thread only.
class ApplicationLook
{
public:
    // Applies the look now, unless it was applied already.
    static void apply();
    // The look is wanted, but only once a window is about to be made.
    static void defer();
    // Applies a deferred look; does nothing when none was deferred or it is applied already.
    static void applyDeferred();

private:
    static bool s_deferred;
    static bool s_applied;
};
