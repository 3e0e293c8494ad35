# cmake -DOUT=<file> -DNAME=<file name> -P WriteStandIn.cmake: one stand-in
# programmer file, a line that says what it stands for.
file(WRITE "${OUT}" "MultiPylon demo stand-in of the programmer file ${NAME}\n")
