# Sourced: sets the sample configuration up for programs that run on this machine.

# demo_config FOLDER RUNNER_FILE: copies it to FOLDER/config, points it at FOLDER/data and at the
# runner, and exports QuorlsMap. For a DLL the paths are written as Wine's programs see them.
demo_config() {
  local folder=$1 runner=$2
  mkdir -p "$folder/data"
  cp -r "$(dirname "${BASH_SOURCE[0]}")/../examples/config" "$folder/config"

  local root=$folder
  if [[ $runner == *.dll ]]; then
    root=Z:${root//\//\\}
    runner=Z:${runner//\//\\}
  fi
  local file text
  for file in "$folder"/config/NimbrelTools/Velmor/cv004/*.xml; do
    text=$(<"$file")
    text=${text//'{Home}\bin\vlrunner.dll'/"$runner"}
    printf '%s\n' "${text//'C:\Velmor'/"$root"}" >"$file"
  done
  export QuorlsMap=$root/config
}
