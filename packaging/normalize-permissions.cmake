# Run by CPack between the install into its staging directory and the making of each package:
# every directory there becomes rwxr-xr-x whatever the umask the files were installed under.
# NOTE: CPack's own staging directories (usr/, usr/share/ ...) are made with the umask, not with
# CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS, which covers only what install() makes.
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
    file(CHMOD "${entry}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                       WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
