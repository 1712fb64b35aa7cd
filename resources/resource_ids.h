/* Resource numbers shared by the resource script and the code. */
#pragma once

#define IDR_CA_BUNDLE 101
/* The window and class icon; as the program's first icon it is also what
   shells show for the exe. */
#define IDI_APP_ICON 102
#define IDI_SECOND_ICON 103

/* PNG artwork, drawn by tools/make-artwork at build time. */
#define IDR_ART_LOGO 110
#define IDR_ART_BACKGROUND 111
#define IDR_ART_SLIDE_0 112
#define IDR_ART_SLIDE_1 113
#define IDR_ART_SLIDE_2 114
#define IDR_ART_SLIDE_3 115
#define IDR_ART_DISCORD 116
#define IDR_ART_BAND 117
#define IDR_ART_MAIN_BUTTON 118
#define IDR_ART_BROWSE_BUTTON 119
#define IDR_ART_HIGHLIGHT 120
