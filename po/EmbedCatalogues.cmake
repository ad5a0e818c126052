# cmake -DCATALOGUES="de;<path of de.mo>;..." -DOUTPUT=<file.cpp> -P EmbedCatalogues.cmake
# writes the compiled catalogues as byte arrays, the table core/text/Catalogue.cpp reads.
set(arrays "")
set(table "")
set(count 0)
list(LENGTH CATALOGUES length)
math(EXPR last "${length} - 1")
foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET CATALOGUES ${i} lang)
    list(GET CATALOGUES ${j} mo)
    file(READ ${mo} hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "((0x..,){16})" "\\1\n    " bytes "${bytes}")
    string(APPEND arrays "const unsigned char k_${count}[${size}] = {\n    ${bytes}\n};\n")
    string(APPEND table "    {\"${lang}\", k_${count}, sizeof k_${count}},\n")
    math(EXPR count "${count} + 1")
endforeach()
file(WRITE ${OUTPUT}.new
     "// Generated from po/*.po by po/EmbedCatalogues.cmake; do not edit.\n"
     "#include <cstddef>\n\n"
     "namespace core::detail {\n\n"
     "struct BuiltInCatalogue {\n"
     "    const char* language;\n"
     "    const unsigned char* bytes;\n"
     "    std::size_t size;\n"
     "};\n\n"
     "namespace {\n\n${arrays}\n} // namespace\n\n"
     "extern const BuiltInCatalogue kBuiltInCatalogues[] = {\n${table}};\n"
     "extern const std::size_t kBuiltInCatalogueCount = ${count};\n\n"
     "} // namespace core::detail\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
