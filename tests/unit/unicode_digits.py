"""Writes, as C++ initialisers, what Unicode itself says of the digit blocks that the parser takes (found
by their characters' names, not by code point) and of the code units just outside each: {unit, decimal
value or -1}. The unit tests hold the parser's table against it.
Usage: unicode_digits.py > unicode_digits.inc"""
import unicodedata

SCRIPTS = ["", "ARABIC-INDIC ", "EXTENDED ARABIC-INDIC ", "DEVANAGARI ", "BENGALI ", "GURMUKHI ", "GUJARATI ",
           "ORIYA ", "TELUGU ", "KANNADA ", "MALAYALAM ", "THAI ", "LAO ", "TIBETAN ", "MYANMAR ", "KHMER ",
           "MONGOLIAN ", "FULLWIDTH "]

for script in SCRIPTS:
    zero = ord(unicodedata.lookup(script + "DIGIT ZERO"))
    for unit in range(zero - 1, zero + 11):
        print("{0x%04X, %d}," % (unit, unicodedata.decimal(chr(unit), -1)))
