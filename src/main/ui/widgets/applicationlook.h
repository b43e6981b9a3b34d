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
    // Called just before the application object goes. Qt's font database then frees the font configuration,
    // loading the system's first (every file under /etc/fonts) when no text was ever laid out. A run that never
    // applied the look showed nothing: it gets an empty configuration to free instead.
    static void beforeApplicationEnds();

private:
    static bool s_deferred;
    static bool s_applied;
};
