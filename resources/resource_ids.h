/* Resource numbers shared by the resource script and the code. */
#pragma once

#define IDR_CA_BUNDLE 101
