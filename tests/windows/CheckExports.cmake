# Checks a Windows module's export table with objdump: it names exactly the
# expected entry points, undecorated (no "_" prefix, no "@N" suffix), and the
# module imports nothing but system DLLs and the library DLLs of the release
# (LIBRARY_DLLS, file names), which must sit beside it.
#   cmake -DOBJDUMP=... -DMODULE=path.dll -DEXPECTED="A;B;..." [-DLIBRARY_DLLS="x.dll;..."]
#         -P CheckExports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${MODULE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "objdump cannot read ${MODULE}")
endif()

# Brackets would upset CMake's lists: "[   3] Name" becomes "#3 Name" first.
string(REGEX REPLACE "\\[ *([0-9]+)\\] " "#\\1 " dump "${dump}")
string(REGEX MATCH "Ordinal/Name Pointer\\] Table[^\n]*\n(([ \t]+#[0-9]+ [^\n]*\n)*)" table "${dump}")
string(REGEX MATCHALL "#[0-9]+ [^\n]+" entries "${CMAKE_MATCH_1}")
set(exported)
foreach(entry IN LISTS entries)
    string(REGEX REPLACE "^#[0-9]+ " "" name "${entry}")
    list(APPEND exported "${name}")
endforeach()
list(SORT exported)
set(expected ${EXPECTED})
list(SORT expected)
if(NOT exported STREQUAL expected)
    set(extra ${exported})
    list(REMOVE_ITEM extra ${expected})
    set(missing ${expected})
    if(exported)
        list(REMOVE_ITEM missing ${exported})
    endif()
    message(FATAL_ERROR "${MODULE} exports the wrong names.\n  missing: ${missing}\n  extra: ${extra}")
endif()
list(LENGTH exported count)

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(import IN LISTS imports)
    string(SUBSTRING "${import}" 10 -1 dll)
    string(TOLOWER "${dll}" lower)
    if(lower MATCHES "^(kernel32|user32|shell32|shlwapi|advapi32|ole32|msvcrt|ws2_32|bcrypt)\\.dll$")
        continue()
    endif()
    get_filename_component(folder ${MODULE} DIRECTORY)
    list(FIND LIBRARY_DLLS "${dll}" known)
    if(known EQUAL -1 OR NOT EXISTS ${folder}/${dll})
        message(FATAL_ERROR "${MODULE} imports ${dll}, which is neither a system DLL nor a "
            "library DLL beside it")
    endif()
endforeach()
message(STATUS "${MODULE}: ${count} exports, as expected; system and library DLLs only")
