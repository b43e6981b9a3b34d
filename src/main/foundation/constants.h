#pragma once

// Kept for the shared layout of this header; holds nothing.
class Constants
{
public:
    Constants();
};
