# Run by CPack after it made the packages: the members of each .deb (an ar archive: debian-binary,
# control.tar.gz, data.tar.gz) get mode 0644 in their headers, as dpkg-deb writes them.
# NOTE: CPack writes each member's mode from its file on disk, which follows the builder's umask
# (0600 under umask 077), so the same sources would give other bytes. perl is there wherever a .deb
# is made: dpkg-shlibdeps is a perl program.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(package MATCHES "\\.deb$")
    execute_process(
      COMMAND perl -e [=[
        open(my $deb, '+<:raw', $ARGV[0]) or die "cannot open $ARGV[0]: $!\n";
        my $position = 8;
        while (seek($deb, $position, 0) && read($deb, my $header, 60) == 60) {
            my $size = substr($header, 48, 10) + 0;
            seek($deb, $position + 40, 0);
            print $deb sprintf('%-8s', '100644');
            $position += 60 + $size + ($size % 2);
        }
        close($deb) or die "cannot write $ARGV[0]: $!\n";
      ]=] "${package}"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()
endforeach()
