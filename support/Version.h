/* The version of the programs, in one place: velpack --version and the
   stub's version resource. Plain macros: the resource compiler reads this
   file too. */
#ifndef VEL_SUPPORT_VERSION_H
#define VEL_SUPPORT_VERSION_H

#define VEL_VERSION_COMMAS 1, 0, 0, 1
#define VEL_VERSION_TEXT "1.0.0.1"

#endif
