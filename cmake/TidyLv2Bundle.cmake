# Run after the framework has written an LV2 bundle's Turtle files:
#
#   cmake -DBUNDLE=DIR -P TidyLv2Bundle.cmake
#
# The framework always writes the maker's homepage and e-mail, empty when
# there are none; an empty IRI means the file itself, which hosts then show
# as both. Without them the maker is named alone.

#
# The framework gives a parameter no unit and no sign that it takes whole
# values: the reference is in whole hertz, which hosts show as such.

set (description "${BUNDLE}/dsp.ttl")
file (READ "${description}" text)
string (REGEX REPLACE "\t*foaf:(homepage|mbox) <> ;\n" "" tidied "${text}")
string (REPLACE "\t\tlv2:name \"Reference\" ;\n" "\t\tlv2:name \"Reference\" ;\n\t\tunits:unit units:hz ;\n\t\tlv2:portProperty lv2:integer ;\n" tidied "${tidied}")

if (NOT tidied STREQUAL text)
    file (WRITE "${description}" "${tidied}")
endif()
