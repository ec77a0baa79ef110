# vfutil instance as programs and scripts use it: run with -DVFUTIL=... -DWORK=... -DLIBPATH=... -P.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/run ${WORK}/FieldKit ${WORK}/Other)
file(CHMOD ${WORK}/run PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
set(ENV{XDG_RUNTIME_DIR} ${WORK}/run)

# The same program in two installation folders: its own names in each, the same ones twice.
file(COPY ${VFUTIL} DESTINATION ${WORK}/FieldKit)
file(COPY ${VFUTIL} DESTINATION ${WORK}/Other)
get_filename_component(exe ${VFUTIL} NAME)
set(ENV{LD_LIBRARY_PATH} "${LIBPATH}")
run(0 ${WORK}/FieldKit/${exe} instance names)
expect_match("^InstanceSuffix: [^\n]*_FieldKit\nSecondCopyLockName: KOR_SECOND_COPY_LOCK_[^\n]*_FieldKit\n")
expect_match("\nStatusAlarmServerBase: StatusAlarmServer\nStatusAlarmServerWindow: StatusAlarmServer-[^\n]*_FieldKit\n$")
set(first "${out}")
run(0 ${WORK}/FieldKit/${exe} instance names)
expect_exactly("${first}")
run(0 ${WORK}/Other/${exe} instance names)
expect("_Other\n")

run(0 ${VFUTIL} instance status)
expect_exactly("second-copy free\nloader free\nsplash free\n")
run(0 ${VFUTIL} instance path loader)
expect_match("^${WORK}/run/vfutils/KOR_LOADER_SECOND_COPY_LOCK_[^/\n]*\\.lock\n$")
run(2 ${VFUTIL} instance path nosuch)
expect_error_names("nosuch")

# (The scripts hold no ";": CMake would split them into arguments there.)
# A held lock: status names its holder, a second copy is refused naming it, the command's status
# is the tool's, and a lock of a killed holder is free at once (a program it started keeps
# running without it).
set(script [=[
set -e
V="$1"
W="$2"
mkfifo "$W/ready" "$W/go"
"$V" instance lock second-copy -- sh -c 'echo up > "$0" && read x < "$1" && exit 7' "$W/ready" "$W/go" &
holder=$!
read x < "$W/ready"
"$V" instance status
"$V" instance lock second-copy -- true 2> "$W/err" && exit 10
grep -q "held by pid $holder" "$W/err" || exit 11
echo go > "$W/go"
rc=0
wait $holder || rc=$?
[ "$rc" = 7 ] || exit 12
"$V" instance lock loader -- sh -c 'echo $$ > "$0" && exec sleep 60' "$W/ready" &
holder=$!
read started < "$W/ready"
kill -9 $holder
wait $holder || true
"$V" instance status
kill $started
echo holder $holder
]=])
run(0 sh -c "${script}" sh ${VFUTIL} ${WORK})
expect_match("^second-copy held ([0-9]+)\nloader free\nsplash free\n")
expect_match("\nsecond-copy free\nloader free\nsplash free\nholder [0-9]+\n$")

run(1 ${VFUTIL} instance lock splash -- /nonexistent/program)
expect_error_names("/nonexistent/program")
run(0 ${VFUTIL} instance lock splash --wait 1 -- true)
run(2 ${VFUTIL} instance lock splash --wait -1 -- true)
expect_error_names("--wait")

# Signals: nobody listens, then one listener gets it and a second is refused; a silent wait ends
# at its timeout.
run(1 ${VFUTIL} instance signal splash)
expect_error_names("splash")
run(1 ${VFUTIL} instance listen splash --timeout 50)
expect_exactly("listening\n")
set(script [=[
set -e
V="$1"
W="$2"
mkfifo "$W/heard"
"$V" instance listen splash --timeout 60000 > "$W/heard" &
listener=$!
exec 3< "$W/heard"
read line <&3
echo "$line"
"$V" instance listen splash --timeout 10 2> "$W/err" && exit 10
grep -q "another listener" "$W/err" || exit 11
"$V" instance signal splash
read line <&3
echo "$line"
wait $listener
]=])
file(REMOVE ${WORK}/ready ${WORK}/go)
run(0 sh -c "${script}" sh ${VFUTIL} ${WORK})
expect_exactly("listening\ndelivered\nsignalled\n")

# The status-alarm server: found and posted to from other processes, one at a time, gone when it
# ends; message 16 (close) ends it at once, long before its minute is up.
run(1 ${VFUTIL} instance find-alarm-server)
run(1 ${VFUTIL} instance post-alarm 1 2 3)
expect_error_names("status-alarm server")
set(script [=[
set -e
V="$1"
W="$2"
mkfifo "$W/served"
"$V" instance alarm-server --for 60 > "$W/served" &
server=$!
exec 3< "$W/served"
read line <&3
echo "$line"
"$V" instance alarm-server --for 1 2> "$W/err" && exit 10
"$V" instance find-alarm-server
"$V" instance post-alarm 1025 7 -3
for i in 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17
do
  "$V" instance post-alarm 1024 $i 0 > /dev/null
done
start=$(date +%s)
"$V" instance post-alarm 16 0 0 > /dev/null
wait $server
[ $(( $(date +%s) - start )) -lt 30 ] || exit 11
cat <&3
]=])
run(0 sh -c "${script}" sh ${VFUTIL} ${WORK})
expect_match("^ready\nfound\nposted\n1025 7 -3\n1024 2 0\n")
expect_match("\n1024 17 0\n16 0 0\n$")
run(1 ${VFUTIL} instance find-alarm-server)
