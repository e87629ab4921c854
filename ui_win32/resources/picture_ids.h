#pragma once
// The bitmap resources' numbers, for the resource script and the code.
#define IdLogo50 301
#define IdLogo127 302
