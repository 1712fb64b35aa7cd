/* Resource numbers shared by the resource script and the code. */
#pragma once

#define IDR_CA_BUNDLE 101
/* The window and class icon; as the program's first icon it is also what
   shells show for the exe. */
#define IDI_APP_ICON 102
#define IDI_SECOND_ICON 103
