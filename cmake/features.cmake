# The optional parts of the build. Each is an option that defaults to whether what it needs was
# found, fails the configure when it is asked for and what it needs is missing, and has a line in
# the summary at the end of the configure, so that a build says what it left out and why.
include(FeatureSummary)

# Declares the optional part name: description says what it is, found whether what it needs is
# there, and needs what that is (a Debian package, as scripts/deps installs it).
function(project1_optional name description found needs)
  if(found)
    set(available ON)
  else()
    set(available OFF)
  endif()
  option(${name} "${description} (needs ${needs})" ${available})
  if(${name} AND NOT available)
    message(FATAL_ERROR "${name} is ON, but ${needs} is missing (scripts/deps test installs it); "
                        "install it, or configure with -D${name}=OFF to leave out ${description}")
  endif()
  if(${name})
    add_feature_info(${name} ${name} "${description}")
  elseif(available)
    add_feature_info(${name} ${name} "${description}: left out, turned off")
  else()
    add_feature_info(${name} ${name} "${description}: left out, ${needs} not found")
  endif()
endfunction()
