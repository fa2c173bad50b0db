# Bash completion for loadctl. Options go before or after the command.
_loadctl() {
    local cur prev command="" i
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    local commands="ports scan read watch set on off clear set-address test run recover report cells serve help"
    local shared="--port --baud --address --timeout --retries --quiet --help"
    local valued="--port --baud --module-baud --output --folder --lang --stop-temperature --stop-collapse --address
                  --timeout --retries --interval --count --duration --current --cutoff --power --label --rated
                  --stop-voltage --stop-readings --stop-capacity --stop-energy --stop-time --collapse-readings
                  --reconnect-time --mqtt --mqtt-bench --mqtt-ca --mqtt-cert --mqtt-client-id --mqtt-command-max-age
                  --mqtt-discovery-prefix --mqtt-key --mqtt-password-file --mqtt-prefix --mqtt-queue --mqtt-user"
    # The command is the first word that is neither an option nor an option's value.
    for ((i = 1; i < COMP_CWORD; i++)); do
        case " $commands " in
            *" ${COMP_WORDS[i]} "*)
                case " $(echo $valued) " in
                    *" ${COMP_WORDS[i-1]} "*) ;;
                    *) command=${COMP_WORDS[i]}; break ;;
                esac ;;
        esac
    done
    case $prev in
        --port)
            COMPREPLY=($(compgen -W "$(ls /dev/serial/by-id/* /dev/ttyUSB* /dev/ttyACM* 2>/dev/null)" -- "$cur"))
            return ;;
        --baud|--module-baud)
            COMPREPLY=($(compgen -W "4800 9600 19200 38400 57600 115200" -- "$cur"))
            return ;;
        --output|--mqtt-ca|--mqtt-cert|--mqtt-key|--mqtt-password-file)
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
    esac
    case " $(echo $valued) " in
        *" $prev "*) return ;;
    esac
    if [ -z "$command" ]; then
        case $cur in
            -*) COMPREPLY=($(compgen -W "$shared --version" -- "$cur")) ;;
            *) COMPREPLY=($(compgen -W "$commands" -- "$cur")) ;;
        esac
        return
    fi
    local options
    local broker="--mqtt --mqtt-bench --mqtt-ca --mqtt-cert --mqtt-client-id --mqtt-command-max-age --mqtt-control
                  --mqtt-discovery --mqtt-discovery-prefix --mqtt-insecure-control --mqtt-key --mqtt-password-file
                  --mqtt-prefix --mqtt-queue --mqtt-user"
    case $command in
        ports) options="--help" ;;
        help) COMPREPLY=($(compgen -W "${commands% help}" -- "$cur")); return ;;
        scan) options="$shared" ;;
        read) options="$shared --json --csv" ;;
        watch) options="$shared --json --csv --interval --count --duration --output $broker" ;;
        set) options="$shared --current --cutoff --power --module-baud" ;;
        on|off|clear) options="$shared" ;;
        set-address) options="--port --baud --timeout --retries --quiet --yes --help" ;;
        test) options="$shared --label --rated --current --cutoff --power --interval --folder --lang --reconnect-time
                       --stop-voltage --stop-readings --stop-capacity --stop-energy --stop-time --stop-temperature
                       --stop-collapse --collapse-readings --no-trip-stop --no-output-off-stop $broker" ;;
        run)
            if [[ $cur != -* ]]; then
                COMPREPLY=($(compgen -f -X '!*.json' -- "$cur") $(compgen -d -- "$cur"))
                return
            fi
            options="$shared --label --interval --folder --lang --reconnect-time --check --no-prompt $broker" ;;
        recover) options="--folder --lang --quiet --help" ;;
        serve)
            case $prev in
                --cert|--key) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                --http|--max-clients|--stream-buffer) return ;;
            esac
            options="--port --address --baud --interval --http --folder --require-token --new-token --cert --key
                     --max-clients --stream-buffer --help" ;;
        cells)
            if [ "$COMP_CWORD" -eq 2 ]; then
                COMPREPLY=($(compgen -W "list show import store grade match edit rename merge delete export backup --help" -- "$cur"))
                return
            fi
            case $prev in
                --library|--password-file|--csv-file|--html-file) COMPREPLY=($(compgen -f -- "$cur")); return ;;
                import) COMPREPLY=($(compgen -d -- "$cur")); return ;;
                store) COMPREPLY=($(compgen -f -X "!*.summary.json" -- "$cur")); return ;;
            esac
            options="--library --password-file --json --csv --current --cutoff --ambient --a --b --ir-limit --no-ir-limit
                     --save --filter --exclude --exclude-tag --series --parallel --csv-file --html-file --chemistry
                     --rated --maker --notes --tag --untag --interrupted --bench --address --help" ;;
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
