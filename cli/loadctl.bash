# Bash completion for loadctl.
_loadctl() {
    local cur prev command
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=${COMP_WORDS[1]}
    local commands="ports scan read watch set on off clear set-address test recover report cells"
    local shared="--port --baud --address --timeout --retries --quiet --help"
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "$commands --help --version" -- "$cur"))
        return
    fi
    case $prev in
        --port)
            COMPREPLY=($(compgen -W "$(ls /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* 2>/dev/null)" -- "$cur"))
            return ;;
        --baud|--module-baud)
            COMPREPLY=($(compgen -W "4800 9600 19200 38400 57600 115200" -- "$cur"))
            return ;;
        --output)
            COMPREPLY=($(compgen -f -- "$cur"))
            return ;;
        --folder)
            COMPREPLY=($(compgen -d -- "$cur"))
            return ;;
        --lang)
            COMPREPLY=($(compgen -W "en zh" -- "$cur"))
            return ;;
        --stop-temperature|--stop-collapse)
            COMPREPLY=($(compgen -W "off" -- "$cur"))
            return ;;
        --address|--timeout|--retries|--interval|--count|--duration|--current|--cutoff|--power|--label|--rated|\
        --stop-voltage|--stop-readings|--stop-capacity|--stop-energy|--stop-time|--collapse-readings|--reconnect-time)
            return ;;
    esac
    local options
    local broker="--mqtt --mqtt-bench --mqtt-ca --mqtt-cert --mqtt-client-id --mqtt-command-max-age --mqtt-control --mqtt-discovery
                  --mqtt-discovery-prefix --mqtt-insecure-control --mqtt-key --mqtt-password-file --mqtt-prefix
                  --mqtt-queue --mqtt-user"
    case $command in
        ports) options="--help" ;;
        scan) options="$shared" ;;
        read) options="$shared --json --csv" ;;
        watch) options="$shared --json --csv --interval --count --duration --output $broker" ;;
        set) options="$shared --current --cutoff --power --module-baud" ;;
        on|off|clear) options="$shared" ;;
        set-address) options="--port --baud --timeout --quiet --yes --help" ;;
        test) options="$shared --label --rated --current --cutoff --power --interval --folder --lang --reconnect-time
                       --stop-voltage --stop-readings --stop-capacity --stop-energy --stop-time --stop-temperature
                       --stop-collapse --collapse-readings --no-trip-stop --no-output-off-stop $broker" ;;
        recover) options="--folder --lang --quiet --help" ;;
        cells)
            if [ "$COMP_CWORD" -eq 2 ]; then
                COMPREPLY=($(compgen -W "list show import grade match edit rename merge delete export backup --help" -- "$cur"))
                return
            fi
            case $prev in
                --library|--password-file|--csv-file|--html-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                import) COMPREPLY=($(compgen -d -- "$cur")); return ;;
            esac
            options="--library --password-file --json --csv --current --cutoff --ambient --a --b --ir-limit --no-ir-limit
                     --save --filter --exclude --exclude-tag --series --parallel --csv-file --html-file --chemistry
                     --rated --maker --notes --tag --untag --help" ;;
        report)
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -f -X '!*.summary.json' -- "$cur") $(compgen -d -- "$cur"))
                return
            fi
            options="--lang --quiet --help" ;;
    esac
    COMPREPLY=($(compgen -W "$options" -- "$cur"))
}
complete -F _loadctl loadctl
