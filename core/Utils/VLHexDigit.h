#pragma once

// The value of one ASCII hexadecimal digit (either case), or -1 for any other character; the
// strict readers of hexadecimal and percent-escaped text refuse what this refuses.
inline int VLHexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}
