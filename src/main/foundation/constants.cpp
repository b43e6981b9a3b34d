/*
 * Defines the empty constructor of a class holding nothing.
 */
#include "foundation/constants.h"

Constants::Constants()
{ }
