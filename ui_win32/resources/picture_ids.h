#pragma once
// The bitmap resources' numbers, for the resource script and the code: each logo at the
// layout's size, at 150 % and at 200 %.
#define IdLogo50 301
#define IdLogo50At150 303
#define IdLogo50At200 304
#define IdLogo127 302
#define IdLogo127At150 305
#define IdLogo127At200 306
