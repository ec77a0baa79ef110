# vfutil image: import, info, render and find on the sample and on imported files, and their
# exit codes on bad input.
include(${CMAKE_CURRENT_LIST_DIR}/../common/ToolTest.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/home")
# Under LeakSanitizer: fontconfig (started by cairo for text) keeps its caches until exit.
set(env ${CMAKE_COMMAND} -E env --unset=XDG_CONFIG_HOME --unset=XDG_DATA_HOME
        --unset=VFUTILS_PROGRAM_DIR --unset=VFUTILS_SETTINGS_DIR --unset=VFUTILS_DATA_DIR
        --unset=VFUTILS_GEOID_DIR HOME=${WORK}/home
        "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/lsan.supp:print_suppressions=0")
set(tool ${env} "${VFUTIL}" --program-dir "${SAMPLE}/program" --settings-dir "${WORK}/settings"
         --data-dir "${WORK}/data" --geoid-dir "${WORK}/geoid")

# --- info: the shipped sample, found by name in the images folder.
run(0 ${tool} image info site_plan.vimg)
expect("Layer: site_plan\n")
expect("Points: 29\n")
expect("Polylines: 16\n")
expect("Arcs: 5\n")
expect("Labels: 11\n")
expect("Heights: yes\n")
expect("Bounds: 1990 ")
run(1 ${tool} image info "${WORK}/missing.vimg")
expect_error_names("missing.vimg")
file(WRITE "${WORK}/broken.vimg" "KORVIMG")
run(1 ${tool} image info "${WORK}/broken.vimg")
expect_error_names("broken.vimg")

# --- import: GeoJSON and multi-segment text, then the written file reads back.
file(WRITE "${WORK}/parcel.geojson" [=[
{"type": "FeatureCollection", "features": [
  {"type": "Feature", "properties": {"id": 7},
   "geometry": {"type": "Polygon", "coordinates": [[[0, 0], [40, 0], [40, 30], [0, 30], [0, 0]]]}},
  {"type": "Feature", "geometry": {"type": "Point", "coordinates": [20, 15, 101.5]}}]}
]=])
run(0 ${tool} image import "${WORK}/parcel.geojson" "${WORK}/parcel.vimg")
expect("Layer: parcel\n")
expect("Points: 1\n")
expect("Polylines: 1\n")
expect("Segments: 4\n")
expect("Bounds: 0 0 40 30\n")
run(0 ${tool} image find "${WORK}/parcel.vimg" 20 15.5 1)
expect_exactly("v_parcel_pt0\n")
run(0 ${tool} image find "${WORK}/parcel.vimg" 40.5 10 1)
expect_exactly("v_parcel_ln0\n")
run(0 ${tool} image find "${WORK}/parcel.vimg" 10 10 1)
expect_exactly("")

file(WRITE "${WORK}/kerbs.txt" "# kerb lines\n> north\n0 10\n50 10\n> south\n0 0 1.5\n50 0 1.5\n")
run(0 ${tool} image import "${WORK}/kerbs.txt" "${WORK}/kerbs.vimg")
expect("Polylines: 2\n")
expect("Heights: yes\n")
file(WRITE "${WORK}/bad.txt" "> a\n1 2\n3 four\n")
run(1 ${tool} image import "${WORK}/bad.txt" "${WORK}/bad.vimg")
expect_error_names("bad.txt: line 3")
file(WRITE "${WORK}/bad.geojson" "{\"type\": \"Circle\"}")
run(1 ${tool} image import "${WORK}/bad.geojson" "${WORK}/bad.vimg")
expect_error_names("bad.geojson")
if(EXISTS "${WORK}/bad.vimg")
  message(FATAL_ERROR "a failed import wrote its output")
endif()
run(1 ${tool} image import "${WORK}/none.txt" "${WORK}/none.vimg")
expect_error_names("none.txt")

# --- render: the whole sample, a view of it, and bad options.
run(0 ${tool} image render site_plan.vimg --out "${WORK}/site.png")
expect("Groups: ")
expect("Entities: 340\n")
file(READ "${WORK}/site.png" signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "not a PNG file: ${signature}")
endif()
run(0 ${tool} image render site_plan.vimg --out "${WORK}/lots.png" --size 400x300
    --view 1990,5000,2090,5060)
string(REGEX MATCH "Entities: ([0-9]+)" drawn "${out}")
if(NOT CMAKE_MATCH_1 OR CMAKE_MATCH_1 GREATER_EQUAL 340)
  message(FATAL_ERROR "a view of the lots should draw fewer entities: ${out}")
endif()
run(2 ${tool} image render site_plan.vimg --out "${WORK}/x.png" --size 0x300)
expect_error_names("--size")
run(2 ${tool} image render site_plan.vimg --out "${WORK}/x.png" --view 5,5,1,1)
expect_error_names("--view")
run(2 ${tool} image render site_plan.vimg --out "${WORK}/x.png" --view 1,2,3)
run(1 ${tool} image render site_plan.vimg --out "${WORK}/no/such/folder/x.png")
expect_error_names("x.png")

# --- find: on the sample, and bad numbers.
run(0 ${tool} image find site_plan.vimg 1992 5075 0.5)
expect_exactly("v_site_plan_pt12\n")
run(2 ${tool} image find site_plan.vimg 1 2 -1)
run(2 ${tool} image find site_plan.vimg one 2 3)
