-- The Ledora back-office tables that Veltrano reads and updates, as the demo and the tests build them.
-- Applied to a database created with default character set WIN1252 (or NONE, for a database whose text
-- columns have no character set); the demo-data generator embeds this file and creates the database itself.
-- By hand: create database '/path/demo.fdb' default character set win1252; then isql-fb -i db/schema.sql.
-- Statements end with ";"; the generator runs them one by one.

-- Merchants (assignors).
create table cedentes (
    codigo          integer not null,
    status_cedente  char(1) not null,
    nome            varchar(40),
    fantasia        varchar(40),
    cgc             varchar(18),
    inscricao       varchar(20),
    emailweb        varchar(250),
    senhaweb        varchar(100),
    data_cadastro_ced timestamp,
    data_renovacao  timestamp,
    cep             varchar(10),
    endereco        varchar(40),
    numero          varchar(5),
    complementocob  varchar(30),
    bairro          varchar(30),
    cidade          varchar(30),
    estado          char(2),
    telefone        varchar(20),
    contato         varchar(40),
    limite_credito  numeric(15,2),
    taxa_fator      numeric(9,4),
    observacao      blob sub_type text,
    constraint pk_cedentes primary key (codigo)
);

-- Buyers (debtors of the receivables).
create table sacados (
    codigo          integer not null,
    nome            varchar(60),
    cgc             varchar(18),
    cpf             varchar(14),
    email           varchar(100),
    data_cadastro   timestamp,
    cep             varchar(10),
    endereco        varchar(60),
    bairro          varchar(30),
    cidade          varchar(30),
    estado          char(2),
    telefone        varchar(20),
    constraint pk_sacados primary key (codigo)
);

-- Additions: addenda to an assignment batch (borderô), one row per addition.
create table aditivos (
    cod_bordero     integer not null,
    aditivo         integer not null,
    codigo_cedente  integer not null,
    area            integer not null,
    data            timestamp,
    valor_real      double precision,
    valor_desconto  double precision,
    liquido         double precision,
    valor_iof       double precision,
    valor_cpmf      double precision,
    advalorem       double precision,
    despesa         double precision,
    prazo_medio     double precision,
    valor_iss       double precision,
    qtde_titulos    integer,
    usuario         varchar(20),
    uuid            varchar(46),
    atualizado_web  char(1),
    tax_document    varchar(18),
    due_date        date,
    constraint pk_aditivos primary key (cod_bordero, aditivo, codigo_cedente, area)
);

-- Receivables (títulos), each belonging to one addition.
create table movimento_geral (
    id_movimento    integer not null,
    no_bordero      integer not null,
    no_aditivo      integer,
    codigo_cedente  integer not null,
    area            integer not null,
    sacados         integer not null,
    num_titulo      varchar(15),
    sub_tip_titulo  char(1),
    status          char(1),
    valor_titulo    double precision,
    saldo           double precision,
    data_entrada    timestamp,
    data_vencimento timestamp,
    data_pagamento  timestamp,
    taxa_juros      numeric(9,4),
    valor_juros     numeric(15,2),
    banco           smallint,
    nosso_numero    varchar(20),
    constraint pk_movimento_geral primary key (id_movimento)
);

create index ix_movimento_aditivo on movimento_geral (no_bordero, no_aditivo, codigo_cedente, area);

-- Operations of the platform, one per addition sent; filled by means outside Veltrano.
create table operacoes_aditivos (
    id              integer not null,
    uuid            varchar(46),
    status          char(1),
    atualizado      char(1),
    data_operacao   timestamp,
    constraint pk_operacoes_aditivos primary key (id)
);

create index ix_operacoes_aditivos_uuid on operacoes_aditivos (uuid);

-- Titles of the platform's operations.
create table operacoes_titulos (
    id              integer not null,
    operations_id   integer not null,
    uuid            varchar(46),
    status          char(1),
    constraint pk_operacoes_titulos primary key (id)
);

create index ix_aditivos_uuid on aditivos (uuid);
